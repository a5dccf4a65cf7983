import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { CheckIcon, CloseIcon, DoubleCheckIcon, ExpandIcon, LockIcon, PlayIcon, UndoIcon, VoteIcon } from "./icons";

function svgOf(element: React.ReactElement) {
  return render(element).container.querySelector("svg")!;
}

describe("icons", () => {
  it.each([
    [17, 17, 11],
    [18, 18, 12],
    [14, 14, 9],
    [24, 24, 16],
  ])("DoubleCheckIcon of size %i is %i by %i", (size, width, height) => {
    const svg = svgOf(<DoubleCheckIcon size={size} />);
    expect(svg.getAttribute("width")).toBe(String(width));
    expect(svg.getAttribute("height")).toBe(String(height));
    expect(svg.getAttribute("viewBox")).toBe("0 0 18 12");
  });

  it.each([
    ["CheckIcon", <CheckIcon />, "16", "16", "0 0 16 16"],
    ["DoubleCheckIcon", <DoubleCheckIcon />, "18", "12", "0 0 18 12"],
    ["CloseIcon", <CloseIcon />, "16", "16", "0 0 16 16"],
    ["UndoIcon", <UndoIcon />, "16", "16", "0 0 16 16"],
    ["ExpandIcon", <ExpandIcon />, "16", "16", "0 0 16 16"],
    ["LockIcon", <LockIcon />, "14", "14", "0 0 16 16"],
    ["PlayIcon", <PlayIcon />, "26", "26", "0 0 24 24"],
    ["VoteIcon", <VoteIcon />, "10", "9", "0 0 9 8"],
  ])("%s has its default box, is hidden from assistive technology and uses the text colour", (_n, el, w, h, box) => {
    const svg = svgOf(el);
    expect([svg.getAttribute("width"), svg.getAttribute("height"), svg.getAttribute("viewBox")]).toEqual([w, h, box]);
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.outerHTML).toContain("currentColor");
  });
});

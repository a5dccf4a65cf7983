import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// findBy… and waitFor give up after this long; a busy machine can take seconds to render, and a
// real failure still fails, only later.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => cleanup());

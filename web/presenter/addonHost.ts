// How the presenter layer's add-ons find the panel they decorate: by class, inside the wrapper
// that the layer hands them. The panel keeps these elements for the layer's whole life.

import { useEffect, useState } from "react";

/** The layer's wrapper, as a React reference. */
export interface AddonHost {
  readonly current: HTMLElement | null;
}

export interface LayerElements {
  layer: HTMLElement | null;
  head: HTMLElement | null;
  tabs: HTMLElement | null;
}

const none: LayerElements = { layer: null, head: null, tabs: null };

/**
 * Looks the layer root, the panel head and the tab row up once, after the first render. The
 * wrapper is the add-ons' parent, whose reference is attached only after their layout effects:
 * hence a passive effect.
 */
export function useLayerElements(host: AddonHost): LayerElements {
  const [found, setFound] = useState<LayerElements>(none);
  useEffect(() => {
    const layer = host.current?.querySelector<HTMLElement>(".tv-presenter") ?? null;
    if (!layer) return;
    setFound({
      layer,
      head: layer.querySelector<HTMLElement>(".tv-panel .tv-head"),
      tabs: layer.querySelector<HTMLElement>(".tv-panel .tv-tabs"),
    });
    // Looked up once: the panel keeps these elements until the layer unmounts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return found;
}

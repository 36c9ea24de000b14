// Rows off screen skip style, layout and paint; a row that has been drawn keeps
// its last height, one never drawn counts as the estimate, so the scroll height
// stays steady while a long session scrolls.
export const offscreenRowClass = '[content-visibility:auto] [contain-intrinsic-size:auto_160px]';

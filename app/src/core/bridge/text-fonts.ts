// The text's font stack. The stylesheet's stack begins with ui-sans-serif and
// system-ui, the system's face on macOS and Windows. WebKitGTK resolves
// neither: each is a font lookup that fails, once for every size and weight
// on the page, and the first layout paid tens of milliseconds for them. On
// that engine the root carries data-text-fonts="linux-webkit" and the
// stylesheet's stack there leaves both out, so the first name is one that can
// be found; the text resolves to the same face as before.
import { isLinuxWebKit } from '@/lib/platform-detect';

export function applyTextFontStack(root: HTMLElement = document.documentElement): void {
  if (isLinuxWebKit()) root.dataset.textFonts = 'linux-webkit';
  else delete root.dataset.textFonts;
}

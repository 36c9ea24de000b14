// Asks the app shell to show or hide its sidebar, from screens that cannot
// reach the shell's state. The shell's Ctrl+B (Cmd+B) shortcut does the same.

export const sidebarToggleEvent = 'corvina:toggle-sidebar';

export function requestSidebarToggle(target: Pick<Window, 'dispatchEvent'> = window): void {
  target.dispatchEvent(new Event(sidebarToggleEvent));
}

// Opens the session search with its window shortcut and answers its text field once focused.
export async function openSearch(page) {
  await page.keyboard.press('Control+f');
  const input = page.getByLabel('搜索当前会话');
  await input.waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === '搜索当前会话');
  return input;
}

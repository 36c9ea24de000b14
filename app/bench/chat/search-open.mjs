// Opens the session search with its window shortcut; resolves once its text field has focus.
export async function openSearch(page) {
  await page.press('Control+f');
  const focused = await page.evaluate(async () => {
    for (let i = 0; i < 300; i++) {
      if (document.activeElement?.getAttribute('aria-label') === '搜索当前会话') return true;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return false;
  });
  if (!focused) throw new Error('the session search did not open');
}

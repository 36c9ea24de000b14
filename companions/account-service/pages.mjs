// HTML pages of the account service stand-in: the browser side of a sign-in.

const escapeHtml = (text) =>
  String(text ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

export function page(title, body, { refreshTo } = {}) {
  const refresh = refreshTo ? `<meta http-equiv="refresh" content="1;url=${escapeHtml(refreshTo)}">` : '';
  return `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>${refresh}
<style>body{font-family:system-ui,sans-serif;background:#f5f4f0;color:#1a1a18;display:flex;justify-content:center;padding:48px}
main{background:#fff;border-radius:12px;padding:28px 32px;min-width:320px;box-shadow:0 2px 12px rgba(0,0,0,.06)}
label{display:block;margin:12px 0 4px;font-size:13px}input{width:100%;padding:8px;font-size:14px;box-sizing:border-box}
button{margin-top:18px;padding:10px 18px;border:0;border-radius:8px;background:#1a1a18;color:#f5f4f0;font-size:14px;cursor:pointer}
.hint{color:#7a7970;font-size:12px}</style></head><body><main><h1>${escapeHtml(title)}</h1>${body}</main></body></html>`;
}

export function loginForm(attemptId) {
  return page(
    '登录 Corvina',
    `<form method="post" action="/signin/desktop">
<input type="hidden" name="attempt" value="${escapeHtml(attemptId)}">
<label for="displayName">显示名称</label><input id="displayName" name="displayName" value="本地用户" required>
<label for="phone">手机号</label><input id="phone" name="phone" value="13800000000">
<label for="email">邮箱</label><input id="email" name="email" type="email" value="">
<button type="submit" id="sign-in">登录</button></form>
<p class="hint">本地账户服务：填写后即完成此次桌面端登录。</p>`,
  );
}

export function callbackPage(title, callbackUrl) {
  return page(
    title,
    `<p>可以返回 Corvina 继续操作。</p><p><a id="callback-link" href="${escapeHtml(callbackUrl)}">返回 Corvina</a></p>`,
    { refreshTo: callbackUrl },
  );
}

export function profileForm(instanceId, user) {
  return page(
    '绑定手机号',
    `<form method="post" action="/signin/complete-profile">
<input type="hidden" name="instanceId" value="${escapeHtml(instanceId)}">
<label for="displayName">显示名称</label><input id="displayName" name="displayName" value="${escapeHtml(user.displayName)}" required>
<label for="phone">手机号</label><input id="phone" name="phone" value="${escapeHtml(user.phone)}" required>
<button type="submit" id="bind-phone">完成绑定</button></form>`,
  );
}

export function messagePage(title, text) {
  return page(title, `<p>${escapeHtml(text)}</p>`);
}

// Users and sessions of the stand-in. Tokens are kept only as SHA-256
// digests; attempts, grants and hand-off codes live in memory and are usable once.
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';

export const ATTEMPT_TTL_MS = 10 * 60_000;
export const GRANT_TTL_MS = 5 * 60_000;

export const randomId = (bytes = 16) => randomBytes(bytes).toString('base64url');
export const digest = (text) => createHash('sha256').update(String(text)).digest('hex');

export function sameSecret(a, b) {
  const x = Buffer.from(digest(a));
  const y = Buffer.from(digest(b));
  return typeof a === 'string' && typeof b === 'string' && timingSafeEqual(x, y);
}

export class AccountState {
  constructor(file) {
    this.file = file;
    this.users = new Map();
    this.sessions = new Map(); // token digest -> { userId, instanceId, provider, createdAt }
    this.attempts = new Map();
    this.grants = new Map(); // grant digest -> { userId, attemptId, instanceId, expiresAt }
    this.handoffs = new Map();
    if (file) this.load();
  }

  load() {
    try {
      const saved = JSON.parse(readFileSync(this.file, 'utf8'));
      for (const user of saved.users ?? []) this.users.set(user.id, user);
      for (const [hash, session] of Object.entries(saved.sessions ?? {})) this.sessions.set(hash, session);
    } catch (error) {
      if (error.code !== 'ENOENT') throw new Error(`Failed to read ${this.file}: ${error.message}`);
    }
  }

  save() {
    if (!this.file) return;
    const text = JSON.stringify({ users: [...this.users.values()], sessions: Object.fromEntries(this.sessions) }, null, 2);
    const temp = `${this.file}.${process.pid}.tmp`;
    writeFileSync(temp, text, { mode: 0o600 });
    renameSync(temp, this.file);
  }

  upsertUser({ displayName, phone, email }) {
    const key = (phone || email || displayName || '').trim().toLowerCase();
    const id = `user_${digest(key).slice(0, 12)}`;
    const user = { id, displayName: displayName?.trim() || null, phone: phone?.trim() || null, email: email?.trim() || null };
    this.users.set(id, user);
    this.save();
    return user;
  }

  createAttempt(instanceId) {
    const attempt = { attemptId: randomId(), pollSecret: randomId(32), instanceId, status: 'pending', expiresAt: Date.now() + ATTEMPT_TTL_MS };
    this.attempts.set(attempt.attemptId, attempt);
    return attempt;
  }

  attemptStatus(attempt) {
    if (attempt.status === 'pending' && Date.now() > attempt.expiresAt) attempt.status = 'expired';
    return attempt.status;
  }

  issueGrant(userId, instanceId, attemptId = null) {
    const grant = `g_${randomId(24)}`;
    this.grants.set(digest(grant), { userId, instanceId, attemptId, expiresAt: Date.now() + GRANT_TTL_MS });
    return grant;
  }

  /** Takes a grant once; the login attempt it came from is spent with it. */
  takeGrant(grant) {
    const hash = digest(grant);
    const entry = this.grants.get(hash);
    this.grants.delete(hash);
    if (!entry || Date.now() > entry.expiresAt) return null;
    const attempt = entry.attemptId ? this.attempts.get(entry.attemptId) : undefined;
    if (attempt) attempt.status = 'consumed';
    return entry;
  }

  spendAttemptGrants(attemptId) {
    for (const [hash, entry] of this.grants) if (entry.attemptId === attemptId) this.grants.delete(hash);
  }

  openSession(userId, instanceId, provider = 'browser') {
    const token = `cvs_${randomId(32)}`;
    this.sessions.set(digest(token), { userId, instanceId, provider, createdAt: Date.now() });
    this.save();
    return token;
  }

  sessionFor(token) {
    if (typeof token !== 'string' || !token) return null;
    const session = this.sessions.get(digest(token));
    return session ? { ...session, user: this.users.get(session.userId) ?? null } : null;
  }

  revoke(token) {
    const removed = this.sessions.delete(digest(token));
    if (removed) this.save();
    return removed;
  }

  latestSessionOfInstance(instanceId) {
    let found = null;
    for (const session of this.sessions.values()) {
      if (session.instanceId === instanceId && (!found || session.createdAt >= found.createdAt)) found = session;
    }
    return found;
  }
}

export function sessionRecord(token, session) {
  const user = session.user ?? {};
  return {
    authenticated: true,
    token,
    user: { displayName: user.displayName ?? null, phone: user.phone ?? null, email: user.email ?? null },
    organization: { name: 'Corvina 本地' },
    provider: session.provider,
  };
}

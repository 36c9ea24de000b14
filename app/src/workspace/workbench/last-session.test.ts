import { beforeEach, describe, expect, it } from 'vitest';
import { forgetLastSessionId, LAST_SESSION_STORAGE_KEY, lastSessionIdFor, readLastSessionMap, rememberLastSessionId } from './last-session';

function memoryStorage(initial?: string) {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(LAST_SESSION_STORAGE_KEY, initial);
  let writes = 0;
  return {
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => {
      writes++;
      data.set(key, value);
    },
    raw: () => data.get(LAST_SESSION_STORAGE_KEY),
    writes: () => writes,
  };
}

describe('readLastSessionMap', () => {
  it.each<[string, string | undefined, Record<string, string>]>([
    ['missing key', undefined, {}],
    ['unparsable text', '{nope', {}],
    ['an array', '["a"]', {}],
    ['null', 'null', {}],
    ['a number', '7', {}],
    ['non-string values dropped', '{"w1":"s1","w2":3,"w3":null,"w4":{"x":1}}', { w1: 's1' }],
  ])('%s', (_name, raw, want) => {
    expect(readLastSessionMap(memoryStorage(raw))).toEqual(want);
  });
});

describe('last session memory', () => {
  let storage: ReturnType<typeof memoryStorage>;
  beforeEach(() => {
    storage = memoryStorage('{"w1":" s1 ","w2":"s2"}');
  });

  it.each([
    ['w1', 's1'],
    [' w2 ', 's2'],
    ['w9', null],
    ['  ', null],
    [null, null],
  ])('lastSessionIdFor(%j) is %j', (workspace, want) => {
    expect(lastSessionIdFor(workspace, storage)).toBe(want);
  });

  it('remembers trimmed ids and writes only on change', () => {
    rememberLastSessionId(' w3 ', ' s3 ', storage);
    expect(JSON.parse(storage.raw()!)).toEqual({ w1: ' s1 ', w2: 's2', w3: 's3' });
    const writes = storage.writes();
    rememberLastSessionId('w3', 's3', storage);
    rememberLastSessionId('w3', '  ', storage);
    rememberLastSessionId('', 's4', storage);
    expect(storage.writes()).toBe(writes);
  });

  it.each<[string, string | undefined, Record<string, string>]>([
    ['without session id the entry goes', undefined, { w1: ' s1 ' }],
    ['a matching session id removes it', 's2', { w1: ' s1 ' }],
    ['another session id keeps it', 'other', { w1: ' s1 ', w2: 's2' }],
  ])('forget: %s', (_name, session, want) => {
    forgetLastSessionId('w2', session, storage);
    expect(readLastSessionMap(storage)).toEqual(want);
  });

  it('ignores storage that throws', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } };
    expect(lastSessionIdFor('w1', broken)).toBeNull();
    expect(() => rememberLastSessionId('w1', 's1', broken)).not.toThrow();
    expect(() => forgetLastSessionId('w1', null, broken)).not.toThrow();
  });
});

// Whether web/dist was built from the sources as they are: a package older
// than a source it is compiled from gives other bytes than the native build,
// which the tests would report as a mismatch far from its cause. make web
// records the hash of every source it built from (WEB_BUILD/sources.sha256).
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

// The first source that differs from what the package was built from (or
// the record itself when there is none), or null when it is up to date.
export function staleBecauseOf(source, build) {
  const record = join(process.env.QUENDA_WEB_BUILD ?? join(build, 'web'), 'sources.sha256');
  if (!existsSync(record)) return record;
  for (const line of readFileSync(record, 'utf8').split('\n')) {
    const m = /^([0-9a-f]{64}) {2}(.+)$/.exec(line);
    if (!m) continue;
    const path = join(source, m[2]);
    if (!existsSync(path)) return path;
    if (createHash('sha256').update(readFileSync(path)).digest('hex') !== m[1]) return path;
  }
  return null;
}

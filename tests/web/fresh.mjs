// Whether web/dist was built from the sources as they are: a package older
// than a source it is compiled from gives other bytes than the native build,
// which the tests would report as a mismatch far from its cause. make web
// records the hash of every source it built from (WEB_BUILD/sources.sha256).
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

// Why the package is not the tree's (the first source that differs from what
// it was built from), or null when it is up to date.
export function staleBecauseOf(source, build) {
  const record = join(process.env.QUENDA_WEB_BUILD ?? join(build, 'web'), 'sources.sha256');
  if (!existsSync(record)) return `web/dist has no record of its sources (${record})`;
  for (const line of readFileSync(record, 'utf8').split('\n')) {
    const m = /^([0-9a-f]{64}) {2}(.+)$/.exec(line);
    if (!m) continue;
    const path = join(source, m[2]);
    if (!existsSync(path) || createHash('sha256').update(readFileSync(path)).digest('hex') !== m[1])
      return `web/dist was not built from ${path} as it is`;
  }
  return null;
}

// Runs one of the package's command lines (a C program built for Node, on
// the real file system) with this process's arguments, standard streams and
// exit status.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename } from 'node:path';
import { fileURLToPath } from 'node:url';

export async function runCli(moduleFile, wasmFile, name) {
  const { default: factory } = await import(new URL(`../dist/${moduleFile}`, import.meta.url));
  // argv[0] as the native program would see it: what the caller named the
  // program, or its own name when started as "node script".
  const argv0 = /^node(js)?(\.exe)?$/.test(basename(process.argv0)) ? name : process.argv0;
  const module = await factory({
    thisProgram: argv0,
    nodeRequire: createRequire(import.meta.url),
    nodeDirname: fileURLToPath(new URL('../dist/', import.meta.url)),
    wasmBinary: readFileSync(new URL(`../dist/${wasmFile}`, import.meta.url)),
    // Nothing of the runtime's own goes to the terminal: the program's
    // output is written to the real descriptors.
    print: () => {},
    printErr: () => {},
    noExitRuntime: false,
  });
  let status;
  try {
    status = module.callMain(process.argv.slice(2));
  } catch (e) {
    if (e && e.name === 'ExitStatus') status = e.status;
    else throw e;
  }
  process.exitCode = status;
}

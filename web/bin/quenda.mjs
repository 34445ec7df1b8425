#!/usr/bin/env node
// The quenda program on the WebAssembly build: the same arguments, output,
// messages and exit status as the native one.
import { runCli } from './run-cli.mjs';

await runCli('quenda-cli.mjs', 'quenda-cli.wasm', 'quenda');

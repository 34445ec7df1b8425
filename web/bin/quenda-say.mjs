#!/usr/bin/env node
// quenda-say on the WebAssembly build: English text to speech with the same
// options, output, messages and exit status as the native one.
import { runCli } from './run-cli.mjs';

await runCli('quenda-say-cli.mjs', 'quenda-say-cli.wasm', 'quenda-say');

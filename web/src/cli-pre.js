// The command lines under Node: the process's environment, as a native
// program sees it (getenv reads emscripten's own table otherwise).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (typeof ENV === 'object' && typeof process === 'object' && process.env) {
    for (var key in process.env) ENV[key] = process.env[key];
  }
});

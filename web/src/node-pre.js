// Under Node the runtime reaches for require and __dirname, which an ES
// module lacks: the package's loader hands them in (unused in browsers).
var require = Module['nodeRequire'];
var __dirname = Module['nodeDirname'];

// SPDX-License-Identifier: GPL-2.0-or-later
// Under node the program reads the real environment (TONVERA_HOST, TONVERA_SCRIPT, ...) and
// makes its files with the process's umask (Emscripten's own starts at 0777: files of mode 0).
Module['preRun'] = (Module['preRun'] || []).concat(function() {
  Object.assign(ENV, process.env);
  var mask = process.umask(0);
  process.umask(mask);
  Module['_umask'](mask);
});

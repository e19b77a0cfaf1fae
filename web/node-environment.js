// Under node the program reads the real environment (TONVERA_HOST, TONVERA_SCRIPT, ...).
Module['preRun'] = (Module['preRun'] || []).concat(function() {
  Object.assign(ENV, process.env);
});

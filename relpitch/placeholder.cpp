// placeholder until this library is built

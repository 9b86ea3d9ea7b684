// placeholder until this file has code of its own

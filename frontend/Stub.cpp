// placeholder until this folder has code of its own

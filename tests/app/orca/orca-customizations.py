# Orca's debug log, line-buffered: otherwise its last lines are lost when
# the test ends Orca.
from orca import debug

if debug.debugFile:
    debug.debugFile.flush()
    previous = debug.debugFile
    debug.debugFile = open(previous.name, "a", buffering=1)
    previous.close()

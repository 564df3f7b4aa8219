# The registry of the programs the report tool reads, in the order of the tables and the
# page. Each program's own module (linpack.py, ...) holds its record (a facts.Program), its
# parser, its verdict rule and its plots.
import importlib

# the page's order; each module's PROGRAM is its record
ORDER = ["linpack", "livermore", "whetstone", "dhrystone", "streampacer", "stridepacer",
         "vectorpacer", "platterpacer", "sharepacer", "kitchenview", "cubeflight", "thermwatch"]

PROGRAMS = {name: importlib.import_module("." + name, __name__).PROGRAM for name in ORDER}

# fixture submodule for imports.py
from .. import pkg_value
from .sibling import sib as leaf_name
where = "deep"

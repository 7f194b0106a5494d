# fixture package for imports.py
pkg_value = "pkg"

# A module whose file starts with a UTF-8 byte-order mark.
value = "café"

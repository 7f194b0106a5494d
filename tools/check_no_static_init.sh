#!/bin/sh
# Fails when a firmware library has static constructors: every constant
# table must be constant-initialised data in the read-only image.
status=0
for lib in "$@"; do
    if objdump -h "$lib" | grep -qE '\.init_array|\.ctors'; then
        echo "static initialisers in $lib:"
        objdump -h "$lib" | grep -E 'file format|\.init_array|\.ctors' | grep -B1 -E 'init_array|ctors'
        status=1
    fi
done
exit $status

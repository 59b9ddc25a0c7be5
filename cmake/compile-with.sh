#!/bin/sh
# A compiler launcher that hands one target's compiles to another compiler, so that they get
# every flag, definition and include folder of the build as the other targets do. CMake calls
#   compile-with.sh COMMAND... -- CMAKE_COMPILER ARGUMENTS...
# and this runs COMMAND... ARGUMENTS... (COMMAND being `clang++-16`, or `ccache clang++-16`).
set -eu
part=command
for word do
    shift
    case $part in
        command)
            if [ "$word" = "--" ]; then part=replaced; else set -- "$@" "$word"; fi ;;
        replaced)
            part=arguments ;;
        arguments)
            set -- "$@" "$word" ;;
    esac
done
exec "$@"

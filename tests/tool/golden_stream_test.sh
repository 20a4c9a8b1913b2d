#!/usr/bin/env bash
# setupkit over generated archives of compressed and encrypted entries built symbol by symbol:
# solid chains, table blocks, every match kind and slot, a window wrap, damaged streams.
exec bash "$(dirname "${BASH_SOURCE[0]}")/golden_run.sh" "$1" stream

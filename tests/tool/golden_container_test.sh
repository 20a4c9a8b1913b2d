#!/usr/bin/env bash
# setupkit over generated archives: locating the archive, walking blocks, selecting entries,
# stored data, checksums, file times and attributes, and the failure statuses.
exec bash "$(dirname "${BASH_SOURCE[0]}")/golden_run.sh" "$1" container

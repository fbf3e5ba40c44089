#!/usr/bin/env bash
# Until the launcher exists: a console run of the poll cycle on the simulated module.
set -euo pipefail
exec "$1/telvanor" --device=sim --keys=print --run "${@:2}"

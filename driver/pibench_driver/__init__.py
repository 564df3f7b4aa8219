"""The suite's drivers: ./run.sh, ./test.sh and ./fleet.sh, and what they share (the targets
table, the packages, the build trees)."""

# The archive's tests on PostgreSQL (pg_archive_cases.py): one private server started for
# them all (pgserver.py) and named to them in PIBENCH_TEST_POSTGRES; where no server can be
# started, "SKIP: why" and status 77, which ctest counts as skipped.
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import pgserver  # noqa: E402


def main():
    try:
        with pgserver.postgres_server() as server:
            os.environ["PIBENCH_TEST_POSTGRES"] = server.url
            return pytest.main(["-q", "-p", "no:cacheprovider", "-s",
                                os.path.join(HERE, "pg_archive_cases.py")] + sys.argv[1:])
    except pgserver.Unavailable as e:
        pgserver.skip_if_unavailable(e)


if __name__ == "__main__":
    sys.exit(main())

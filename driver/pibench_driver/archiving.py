"""The results archive at the end of ./run.sh and of ./fleet.sh: the run's folders imported
into the archive named (by default results/archive.sqlite beside the results folders and
the fleet folders), in one line; psycopg installed only where a PostgreSQL archive is named."""

import os

from pibench_report.archive import store
from pibench_report.archive.importing import import_paths

from .text import say, complain
from . import packages

POSTGRES_PACKAGES = ["python3-psycopg"]  # a postgresql:// archive's client library


def archive_run(option, folder):
    """The run's results folder into the archive named by --archive (option), else by the
    setting, else archive.sqlite beside the folder; True where it was done."""
    return archive_folders(store.chosen(option, os.path.dirname(folder)), [folder])


def archive_fleet(option, fleet_folder, folders):
    """The hosts' results folders of a fleet run into the archive named by --archive
    (option), else by the setting, else archive.sqlite beside the fleet folder (where
    ./run.sh's runs beside it go); True unless it failed."""
    if not folders:
        return True
    return archive_folders(store.chosen(option, os.path.dirname(fleet_folder)), folders)


def archive_folders(where, folders):
    """The folders into the archive where names, each whole or not at all; one line says
    what was added, or what went wrong (the folders stay as they are either way). True
    where the import was done."""
    name = store.shown_name(where)
    if store.is_url(where) and not packages.ensure_package_list(POSTGRES_PACKAGES):
        complain("Not archived in %s: installing %s failed (the results folder is kept)"
                 % (name, " ".join(POSTGRES_PACKAGES)))
        return False
    try:
        with store.open_archive(where) as archive:
            done = import_paths(archive, folders)
    except store.ArchiveError as e:
        complain("Not archived: %s (the results folder is kept)" % e)
        return False
    say("Archived in %s: %s" % (name, done.text()))
    return True

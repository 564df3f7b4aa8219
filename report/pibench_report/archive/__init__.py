# The results archive: every run's machine, reports and figures in one SQLite or PostgreSQL database.

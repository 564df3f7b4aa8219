# The report tool of the benchmark suite: results files in, tables, plots and a page out.

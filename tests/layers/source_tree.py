"""What the layer checks share: the walk over the source tree and the report.

files_under(root, folder, suffixes) yields the path from root of every file
below root/folder whose name ends in one of suffixes, each folder's files in
name order; a folder that is not there (or a file) yields none.
report(faults, summary) prints each fault, then the summary line, and gives
the exit status: 1 when there is a fault, else 0.
"""
import os


def files_under(root, folder, suffixes):
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for file in sorted(files):
            if file.endswith(suffixes):
                yield os.path.relpath(os.path.join(dirpath, file), root)


def report(faults, summary):
    for fault in faults:
        print(fault)
    print(summary)
    return 1 if faults else 0

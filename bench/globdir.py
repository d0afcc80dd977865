# Lists a directory of many files with glob (GLOB_DIR, set up by glob_bench.sh).
import glob
import os

directory = os.environ["GLOB_DIR"]
print(len(glob.glob(directory + "/*")))
print(len(glob.glob(directory + "/f*7?")))

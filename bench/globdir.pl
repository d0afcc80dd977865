# Lists a directory of many files with glob (GLOB_DIR, set up by glob_bench.sh).
use File::Glob ':bsd_glob';
my $dir = $ENV{GLOB_DIR};
my @all = bsd_glob("$dir/*", GLOB_NOSORT);
print scalar(@all), "\n";
my @some = bsd_glob("$dir/f*7?", GLOB_NOSORT);
print scalar(@some), "\n";

my $name = "/tmp/qel_lines_bench.txt";
open(my $f, ">", $name) or die;
for my $i (1 .. 300000) { print $f "line $i of the file, with some text after it\n"; }
close $f;
open($f, "<", $name) or die;
my $total = 0;
while (my $line = <$f>) { chomp $line; $total += length $line; }
close $f;
open($f, "<", $name) or die;
my $data = do { local $/; <$f> };
close $f;
print "$total ", length($data), "\n";

my %arr;
for (my $n = 0; $n < 200000; $n++) { $arr{"key$n"} = 3; }
my ($sum, $s) = (0, "");
for (my $i = 0; $i < 200000; $i++) { $sum += $arr{"key$i"}; $s .= "x"; }
print "$sum " . length($s) . "\n";

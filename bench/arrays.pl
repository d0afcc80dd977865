my @pairs;
for (my $i = 0; $i < 300000; $i++) { push @pairs, "key$i", $i % 100; }
my %a = @pairs;
for my $round (1 .. 4) {
    for (my $i = 0; $i < 300000; $i++) { $a{"key$i"} += $round; }
}
my ($sum, $missing) = (0, 0);
for (my $i = 0; $i < 600000; $i++) {
    if (exists $a{"key$i"}) { $sum += $a{"key$i"} } else { $missing++ }
}
print scalar(keys %a), " $sum $missing\n";

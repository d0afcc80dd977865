my @words = map { "w$_" } 0 .. 1999999;
my ($a, $b, $c) = (0, 0, 0);
for my $w (@words) {
    if ($w =~ /^w1/) { $a++ } elsif ($w =~ /^w[23]/) { $b++ } else { $c++ }
}
print "$a $b $c\n";

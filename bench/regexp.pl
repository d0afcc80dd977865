open(my $f, "<", $ARGV[0]) or die "$ARGV[0]: $!";
my ($hits, $sum) = (0, 0);
while (my $line = <$f>) {
    if ($line =~ /([a-z]+)=([0-9]+)/) {
        $hits++;
        $sum += $2;
    }
}
print "$hits $sum\n";

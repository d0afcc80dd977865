open(my $f, "<", $ARGV[0]) or die "$ARGV[0]: $!";
my ($lines, $chars) = (0, 0);
while (my $line = <$f>) {
    chomp $line;
    $lines++;
    $chars += length($line);
}
print "$lines $chars\n";

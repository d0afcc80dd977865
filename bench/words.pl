open(my $f, "<", $ARGV[0]) or die "$ARGV[0]: $!";
my (%count, $total);
$total = 0;
while (my $line = <$f>) {
    chomp $line;
    for my $word (split / /, $line) {
        $count{$word}++;
        $total++;
    }
}
my $top = 0;
for my $word (keys %count) { $top = $count{$word} if $count{$word} > $top; }
print "$total ", scalar(keys %count), " $top $count{loze}\n";

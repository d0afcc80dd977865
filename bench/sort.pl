my (@numbers, @words);
my $x = 12345;
for (my $i = 0; $i < 600000; $i++) {
    $x = ($x * 1103 + 12345) % 1000003;
    push @numbers, $x;
    push @words, "w$x";
}
@numbers = sort { $a <=> $b } @numbers;
@words = sort @words;
my $count = 0;
for my $word (@words) { $count++ if $word =~ /77/; }
print "$numbers[0] $numbers[300000] $numbers[-1] $words[0] $words[100000] $count\n";

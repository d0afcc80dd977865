my $big = "abcdefghijk " x 4194304;
my $value = $ARGV[0] eq "large" ? $big : substr($big, 0, 120);
sub size { return length($_[0]); }
my ($sum, $seen) = (0, "");
for (my $i = 0; $i < 8; $i++) {
    $sum += length($value);
    $seen .= substr($value, $i + 3, 1);
    $seen .= substr($value, $i, 3);
    $seen .= (split / /, $value, 4)[2];
    $sum += size($value);
}
print "$sum $seen\n";

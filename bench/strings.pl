my ($out, $sevens) = ("", 0);
for (my $i = 0; $i < 1000000; $i++) {
    my $word = "item$i";
    my $upper = uc $word;
    $out .= substr($upper, 0, 3) . substr($word, length($word) - 1, 1) . ",";
    $sevens++ if index($word, "7") >= 0;
}
print length($out), " $sevens ", substr($out, 0, 24), "\n";

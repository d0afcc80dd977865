my $sum = 0;
for (my $i = 0; $i < 5000000; $i++) { $sum = ($sum + $i * 3) % 1000003; }
print "$sum\n";

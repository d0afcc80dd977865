my @items;
for (my $i = 0; $i < 200000; $i++) { push @items, "item$i"; }
my $count = 0;
foreach my $item (@items) { $count++ if index($item, "7") >= 0; }
print "$count ", scalar(@items), "\n";

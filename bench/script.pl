no strict;
my $script = "";
for (my $i = 0; $i < 100000; $i++) {
    $script .= "\$v$i = $i % 7 + 1;\n" . "if (\$v$i > 3) { \$total += \$v$i } else { \$total++ }\n";
}
$total = 0;
eval $script;
die $@ if $@;
print "$total\n";

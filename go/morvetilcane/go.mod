module morvetilcane

go 1.19
